version="1.0"
tags={
	"Historical"
}
name="Royal Names"
supported_version="1.37.*"
